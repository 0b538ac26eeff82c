#!/usr/bin/env bash
# `lenshost --help` and docs/lenshost.md must not drift apart:
# - every option the help lists is in the page's options table, and every option of that table is in the help;
# - every parameter the help lists is in the page's parameters table, and the other way round;
# - the lens types of the help's Type menu are the rows of the page's formula table;
# - each formula the help gives is its type's formula on the page, and so is the sign of K1 it calls barrel;
# - a lens coefficient set under a type changes the render exactly where the page's formula table gives the type that
#   coefficient, and lenshost warns of it exactly where it does not;
# - the help's recipe for a lens calibrated with OpenCV is the page's, parameter for parameter and value for value;
# - the output extensions the help lists are those of the page's --output row, and each writes a file;
# - the help's footage size factor is the page's, and the README names the same ratios;
# - both give the charts' default depths (8 bits for grid and smooth, float for coords), and lenshost renders them so;
# - the help ends by naming the page.
set -euo pipefail
# grep -q reads a here-string, never a pipe: under pipefail, a writer cut off by its early exit fails the line.
lenshost=$1
page=$2

help_text=$("$lenshost" --help)
status=0

# Prints what one list has that the other lacks; the lists are sorted, one item a line.
compare() { # WHAT FROM_HELP FROM_PAGE
    local missing extra
    missing=$(comm -23 <(printf '%s\n' "$2") <(printf '%s\n' "$3"))
    extra=$(comm -13 <(printf '%s\n' "$2") <(printf '%s\n' "$3"))
    if [ -n "$missing" ]; then
        printf '%s in lenshost --help but not in %s: %s\n' "$1" "$page" "$(echo $missing)"
        status=1
    fi
    if [ -n "$extra" ]; then
        printf '%s in %s but not in lenshost --help: %s\n' "$1" "$page" "$(echo $extra)"
        status=1
    fi
    if [ -z "$missing" ] && [ -z "$extra" ]; then
        printf '%s %s, the same in both\n' "$(printf '%s\n' "$2" | grep -c .)" "$1"
    fi
}

# The table rows of a section of the page, from its heading to the next heading of any level, without the header
# row and the rule under it.
table_rows() { # HEADING
    sed -n "/^$1\$/,/^#/p" "$page" | grep -E '^\| ' | grep -vE '^\|[- |]*$' | tail -n +2
}

# Options: every --name in the help's usage lines and option list (up to "Exit status"), and -h; the first column
# of the page's options table.
from_help=$(printf '%s\n' "$help_text" | sed -n '1,/^Exit status/p' | grep -oE '(^|[^a-zA-Z-])(--[a-z][a-z-]*|-h)\b' |
            grep -oE -- '--?[a-z][a-z-]*' | sort -u)
from_page=$(table_rows '## Options' | cut -d'|' -f2 | grep -oE -- '(--[a-z][a-z-]*|-h)\b' | sort -u)
compare options "$from_help" "$from_page"

# Parameters: the quoted name opening each line of the help's parameter list; the backquoted names of the first
# column of the page's parameters table.
parameters=$(printf '%s\n' "$help_text" | sed -n '/^Parameters (--set NAME=VALUE):$/,/^$/p' | tail -n +2)
from_help=$(printf '%s\n' "$parameters" | grep -oE '^"[^"]+"' | tr -d '"' | sort -u)
from_page=$(table_rows '## Parameters' | cut -d'|' -f2 | grep -oE '`[^`]+`' | tr -d '`' | sort -u)
compare parameters "$from_help" "$from_page"

# Lens types: the items of the help's Type menu; the first column of the page's formula table.
from_help=$(printf '%s\n' "$parameters" | grep -E '^"Type"' | sed 's/.* items //' | grep -oE '[0-9]+ "[^"]+"' |
            sed -E 's/^[0-9]+ "(.*)"$/\1/' | sort -u)
formulas=$(table_rows '### The formulas')
from_page=$(printf '%s\n' "$formulas" | cut -d'|' -f2 | sed -E 's/^ +//; s/ +$//' | sort -u)
compare 'lens types' "$from_help" "$from_page"

# Formulas as one string: the page's middle dot and superscripts as the help writes them, without spaces.
normalised() { sed -e 's/·/*/g' -e 's/²/^2/g' -e 's/⁴/^4/g' -e 's/`//g' -e 's/RadialK1/K1/g' | tr -d ' '; }
# The help's formula lines: a type name at the left (a continuation line has none), equations after it.
lens_models=$(printf '%s\n' "$help_text" | sed -n '/^Lens models/,/^$/p' | grep -E '^  ')
type=
checked=0
while IFS= read -r line; do
    named=$(printf '%s\n' "$line" | sed -nE 's/^  ([^ ].*[^ ]) {2,}[a-z]_[a-z] = .*/\1/p')
    [ -n "$named" ] && type=$named
    equation=$(printf '%s\n' "$line" | grep -oE '[a-z]_[a-z] = [^:]*\)' | normalised)
    row=$(printf '%s\n' "$formulas" | awk -F'|' -v t="$type" '{ n = $2; gsub(/^ +| +$/, "", n) } n == t')
    if [ -z "$row" ] || [[ "$(printf '%s\n' "$row" | cut -d'|' -f3 | normalised)" != *"$equation"* ]]; then
        printf 'the formula "%s" of %s in lenshost --help is not that of %s\n' "$equation" "$type" "$page"
        status=1
    fi
    # The sign the help calls barrel is in the barrel column of the page's row naming the type.
    barrel=$(printf '%s\n' "$line" | sed -nE 's/.*(K1 [<>] 0): barrel$/\1/p')
    if [ -n "$barrel" ]; then
        signs=$(table_rows '### Signs' | awk -F'|' -v t="$type" \
                '{ n = split($2, names, ","); for (i = 1; i <= n; ++i) { gsub(/^ +| +$/, "", names[i]);
                   if (names[i] == t) print $3 } }' | normalised)
        if [ "$signs" != "$(printf '%s\n' "$barrel" | normalised)" ]; then
            printf 'lenshost --help calls %s of %s barrel, %s says "%s"\n' "$barrel" "$type" "$page" "$signs"
            status=1
        fi
    fi
    checked=$((checked + 1))
done <<<"$lens_models"
if [ "$checked" -lt 5 ]; then
    printf 'lenshost --help gives %d formula lines, not the four lens types with formulas\n' "$checked"
    status=1
else
    printf '%d formula lines of lenshost --help checked against %s\n' "$checked" "$page"
fi

# The coefficients each type uses: the backquoted names of the formula table's last column. Each lens coefficient
# set alone under each type changes the render, and is not warned of, exactly where the type's row names it; a
# lens strong enough that each coefficient it uses moves pixels of the chart.
coefficients=$({ printf '%s\n' RadialK1 RadialK2 CXX CXY CYX CYY
                 printf '%s\n' "$formulas" | cut -d'|' -f4 | grep -oE '`[A-Za-z0-9]+`' | tr -d '`'; } | sort -u)
work_coefficients=$(mktemp -d)
strong=(--quiet --chart grid --size 64x36 --set FocalDistance=10 --set FilmBackWidth=36 --set FilmBackHeight=20.25
        --set "Size mode=Comp size")
while IFS= read -r row; do
    type=$(printf '%s\n' "$row" | cut -d'|' -f2 | sed -E 's/^ +//; s/ +$//')
    used=$(printf '%s\n' "$row" | cut -d'|' -f4 | grep -oE '`[A-Za-z0-9]+`' | tr -d '`' || true)
    "$lenshost" "${strong[@]}" --set "Type=$type" --output "$work_coefficients/none.png" >/dev/null 2>&1 || true
    for coefficient in $coefficients; do
        said=$("$lenshost" "${strong[@]}" --set "Type=$type" --set "$coefficient=0.3" \
               --output "$work_coefficients/set.png" 2>&1 >/dev/null) || true
        warned=no changed=no used_here=no
        [[ "$said" == *"$coefficient is set, but \"Type\" is \"$type\""* ]] && warned=yes
        cmp -s "$work_coefficients/none.png" "$work_coefficients/set.png" || changed=yes
        grep -qx -- "$coefficient" <<<"$used" && used_here=yes
        if [ "$warned" = "$used_here" ] || [ "$changed" != "$used_here" ]; then
            printf '%s set under %s: warned %s, the render changed %s, but %s gives the type %s\n' "$coefficient" \
                "$type" "$warned" "$changed" "$page" "$(echo ${used:-no coefficient})"
            status=1
        fi
    done
done <<<"$formulas"
rm -rf "$work_coefficients"
printf '%d coefficients under %d types: each changes the render, unwarned, where the page gives the type it\n' \
    "$(printf '%s\n' "$coefficients" | grep -c .)" "$(printf '%s\n' "$formulas" | grep -c .)"

# The recipe from OpenCV: the help's lines "  NAME  VALUE" (a value may go on in lines indented further) after
# "From an OpenCV calibration"; the page's table under "From OpenCV to lenshost", without its backquotes, with
# the page's middle dot as the help's "*". One "NAME = VALUE" line each.
from_help=$(printf '%s\n' "$help_text" | sed -n '/^From an OpenCV calibration/,/^[^ ]/p' | sed '1d;$d' |
            awk '/^  [^ ]/ { if (row != "") print row; n = split($0, part, /   */); row = part[2] " ="
                             for (i = 3; i <= n; ++i) row = row " " part[i]; next }
                 { sub(/^ +/, ""); row = row " " $0 }
                 END { if (row != "") print row }' | sort)
from_page=$(table_rows '### From OpenCV to lenshost' | awk -F'|' '{ gsub(/^ +| +$/, "", $2); gsub(/^ +| +$/, "", $3)
                                                                    print $2 " = " $3 }' |
            sed -e 's/`//g' -e 's/·/*/g' | sort)
if [ "$(printf '%s\n' "$from_help" | grep -c .)" -lt 9 ]; then
    printf 'lenshost --help gives no recipe from OpenCV of 9 parameters or more: %s\n' "$(echo $from_help)"
    status=1
fi
compare 'OpenCV recipe lines' "$from_help" "$from_page"

# Output extensions: the help's list under --output (taken from the list that decides them); the backquoted words
# of the page's --output row, up to the first parenthesis. Each one the help names writes a file.
from_help=$(printf '%s\n' "$help_text" | sed -n '/^  --output FILE/,/^  --save-input/p' | sed -n '2,/;$/p' |
            tr ',;' '\n\n' | tr -d ' ' | grep . | sort -u)
from_page=$(table_rows '## Options' | grep -E '^\| `--output FILE`' | cut -d'|' -f3 | sed 's/(.*//' |
            grep -oE '`[a-z]+`' | tr -d '`' | sort -u)
compare 'output extensions' "$from_help" "$from_page"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
film_back=(--set FilmBackWidth=36 --set FilmBackHeight=20.25)
for extension in $from_help; do
    # PGM takes only a grey plate's render.
    input=(--chart grid --size 8x4)
    if [ "$extension" = pgm ]; then
        printf 'P5\n8 4\n255\n%032d' 0 >"$work/grey.pgm"
        input=(--input "$work/grey.pgm")
    fi
    if ! "$lenshost" --quiet "${input[@]}" "${film_back[@]}" --output "$work/out.$extension" \
        >/dev/null 2>"$work/said"; then
        printf 'lenshost --help names the extension %s, which lenshost does not write: %s\n' "$extension" \
            "$(cat "$work/said")"
        status=1
    fi
done

# The charts' default depths, as the help and the page give them, hold: grid 8 bits, coords float.
for words in "8 for the grid and smooth charts, 32 for coords" '8 for the `grid` and `smooth` charts, 32 for `coords`'
do
    if ! grep -qF -- "$words" <<<"$(tr -s ' \n' '  ' <<<"$help_text"; cat "$page")"; then
        printf 'neither lenshost --help nor %s says "%s"\n' "$page" "$words"
        status=1
    fi
done
for chart in grid:uint8 coords:float; do
    "$lenshost" --quiet --chart ${chart%:*} --size 8x4 "${film_back[@]}" --output "$work/chart.tif" \
        >/dev/null 2>&1 || true
    if ! grep -qw -- "${chart#*:}" <<<"$(oiiotool --info "$work/chart.tif" 2>/dev/null)"; then
        printf 'the %s chart is not %s by default\n' "${chart%:*}" "${chart#*:}"
        status=1
    fi
    rm -f "$work/chart.tif"
done

# The footage size's factor: the help's formula is the page's, and the README's names the same ratios.
factor=$(printf '%s\n' "$help_text" | tr -s ' \n' '  ' | grep -oE 'multiplied by \([^)]*\) / 2' || true)
readme=$(dirname "$page")/../README.md
if [ -z "$factor" ] || ! grep -qF -- "$factor" <<<"$(sed 's/`//g' "$page" | tr -s ' \n' '  ')" ||
    ! grep -qF 'mean of the ratios `Footage width` / W and `Footage height` / H' \
        <<<"$(tr -s ' \n' '  ' <"$readme")"; then
    printf 'the footage size factor of lenshost --help ("%s") is not that of %s and the README\n' "$factor" "$page"
    status=1
fi

# The help's last line names the page, by its path in the source tree.
last=$(printf '%s\n' "$help_text" | grep . | tail -n 1)
if [[ "$last" != *docs/lenshost.md* ]] || [[ "$page" != *docs/lenshost.md ]]; then
    printf 'lenshost --help does not end by naming docs/lenshost.md: "%s"\n' "$last"
    status=1
fi
exit $status
