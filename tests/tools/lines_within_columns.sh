#!/bin/bash
# Every line of the C and C++ sources (library, host, effect, tests, benchmarks) fits in 120 columns, counted in
# characters. Usage: lines_within_columns.sh TOP_FOLDER
set -u
top=$1
cd "$top" || exit 2
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.c' '*.cpp' '*.h')
else
  files=$(find . -path ./build\* -prune -o \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print)
fi
python3 - $files <<'PY'
import sys
over = 0
for name in sys.argv[1:]:
    with open(name, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if len(line.rstrip('\n')) > 120:
                over += 1
                print(f"{name}:{number}: {len(line.rstrip())} columns")
sys.exit(1 if over else 0)
PY
