#!/bin/bash
# Every line of the sources (library, host, effect, tests, benchmarks, tools, build files) fits in 120 columns,
# counted in characters: C and C++ (.c, .cpp, .h and the .inc files they include), Python, shell scripts (.sh
# and the CI script), CMake files and the Makefile. Usage: lines_within_columns.sh TOP_FOLDER
set -u
top=$1
cd "$top" || exit 2
patterns=('*.c' '*.cpp' '*.h' '*.inc' '*.py' '*.sh' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' 'Makefile'
          '.ci/run')
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files "${patterns[@]}")
else
  names=()
  for p in "${patterns[@]}"; do names+=(-o -path "./$p" -o -name "$p"); done
  files=$(find . -path './build*' -prune -o \( -false "${names[@]}" \) -type f -print)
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
