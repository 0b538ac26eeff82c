# Python model of the string hysteresis: from the last string to the first, a string survives with at least
# the minimum length and one edge stronger than the upper threshold; a removed string's slot takes the last.
# Input, one number a line, case after case: upper, minimum length, string count, then per string its length
# and the strengths of its edges. Output per case: the surviving count, then the original numbers of the
# strings in their final slots.
import sys

numbers = [float(x) for x in open(sys.argv[1]).read().split()]
pos = 0
out = []
while pos < len(numbers):
    upper, min_length, count = numbers[pos], int(numbers[pos + 1]), int(numbers[pos + 2])
    pos += 3
    strings = []
    for s in range(count):
        length = int(numbers[pos])
        strengths = numbers[pos + 1:pos + 1 + length]
        pos += 1 + length
        strings.append((s, length, strengths))
    for i in range(len(strings) - 1, -1, -1):
        number, length, strengths = strings[i]
        if length >= min_length and any(x > upper for x in strengths):
            continue
        strings[i] = strings[-1]
        strings.pop()
    out.append(len(strings))
    out.extend(s[0] for s in strings)
with open(sys.argv[2], "w") as f:
    for x in out:
        f.write("%d\n" % x)
