#!/usr/bin/env bash
# Every option `lenshost --help` lists is in the options table of docs/lenshost.md, and every option of that table is
# in the help: the two must not drift apart.
set -euo pipefail
lenshost=$1
page=$2

help_text=$("$lenshost" --help)
# The options the help lists: every --name in its usage lines and its option list (up to "Exit status"), and -h.
from_help=$(printf '%s\n' "$help_text" | sed -n '1,/^Exit status/p' | grep -oE '(^|[^a-zA-Z-])(--[a-z][a-z-]*|-h)\b' |
            grep -oE -- '--?[a-z][a-z-]*' | sort -u)
# The options of the page's table: the first column of each row between "## Options" and the next heading.
from_page=$(sed -n '/^## Options/,/^## /p' "$page" | grep -E '^\| `' | cut -d'|' -f2 |
            grep -oE -- '(--[a-z][a-z-]*|-h)\b' | sort -u)

status=0
if ! missing=$(comm -23 <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_page")) || [ -n "$missing" ]; then
    printf 'in lenshost --help but not in %s: %s\n' "$page" "$(echo $missing)"
    status=1
fi
if ! extra=$(comm -13 <(printf '%s\n' "$from_help") <(printf '%s\n' "$from_page")) || [ -n "$extra" ]; then
    printf 'in %s but not in lenshost --help: %s\n' "$page" "$(echo $extra)"
    status=1
fi
[ "$status" = 0 ] && printf '%s options, the same in both\n' "$(printf '%s\n' "$from_help" | wc -l)"
exit $status
