#!/usr/bin/env bash
# The formulas and signs of the "Lens models" section of docs/lenshost.md hold when lenshost renders: each lens type
# of the page's formula table renders the coords chart, whose pixels hold their own centres, so every written pixel
# pairs a point of the output with the input point it sampled. Apply pairs a distorted output point with an ideal
# input one, Remove the other way round; the page's formula, read from the page and evaluated in double, must carry
# one into the other. The lens is off-centre, with a film back of another aspect than the frame, so that the centre
# and fx, fy as the page gives them are checked too; one render goes through "Footage size".
set -euo pipefail
# grep -q reads a here-string, never a pipe: under pipefail, a writer cut off by its early exit fails the line.
lenshost=$1
page=$2
command -v oiiotool >/dev/null || { echo "oiiotool (openimageio-tools) is needed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# 2e-3 px: the warp carries the coordinates in single precision (5e-4 px at 1920 pixels), the chart is bilinear.
tolerance=0.002
width=320 height=180

# The page's table rows of one section, without the header row and the rule under it.
table_rows() {
    sed -n "/^$1\$/,/^#/p" "$page" | grep -E '^\| ' | grep -vE '^\|[- |]*$' | tail -n +2
}
formulas=$(table_rows '### The formulas')
signs=$(table_rows '### Signs')

# Renders TYPE with OPERATION and extra --set arguments; prints the chart's pixels as "x y red green alpha".
render() { # TYPE OPERATION SETTINGS...
    local type=$1 operation=$2
    shift 2
    "$lenshost" --quiet --chart coords --size ${width}x$height --set "Type=$type" --set "Operation=$operation" \
        "$@" --output "$work/out.tif" >/dev/null
    local pixel='^ *Pixel \(([0-9]+), ([0-9]+)\): ([^ ]+) ([^ ]+) [^ ]+ ([^ ]+)$'
    oiiotool --dumpdata "$work/out.tif" | sed -nE "s/$pixel/\\1 \\2 \\3 \\4 \\5/p"
}

# Checks a render against the page's formula for its type: prints the largest miss in pixels and how many pixels
# were compared, and fails beyond the tolerance. Lens values as the page names them: F, FBW, FBH, CX, CY, K1, K2,
# CXX, CXY, CYX, CYY, and the size scale S ("Footage size": (Footage width / W + Footage height / H) / 2).
check() { # TYPE OPERATION F FBW FBH CX CY S K1 K2 CXX CXY CYX CYY SETTINGS...
    local type=$1 operation=$2 row equations
    local -a v=("${@:3:12}")
    shift 14
    row=$(printf '%s\n' "$formulas" | awk -F'|' -v t="$type" '{ n = $2; gsub(/^ +| +$/, "", n) } n == t')
    # "A = expression" pairs, the page's middle dot and superscripts as awk writes them.
    equations=$(printf '%s\n' "$row" | cut -d'|' -f3 | sed -e 's/·/*/g' -e 's/²/^2/g' -e 's/⁴/^4/g' |
                sed -e 's/, /\n/g')
    if [ -z "$row" ] || ! grep -qE '^ *[xyr]_[ud] = ' <<<"$equations"; then
        printf '%s: no formula in %s\n' "$type" "$page"
        status=1
        return
    fi
    # An awk program computing the left-hand sides from the right-hand sides.
    local program='' lhs rhs
    while IFS= read -r equation; do
        lhs=$(printf '%s\n' "$equation" | sed -E 's/^ *([xyr]_[ud]) = .*/\1/')
        rhs=$(printf '%s\n' "$equation" | sed -E 's/^ *[xyr]_[ud] = (.*[^ ]) *$/\1/')
        program+="p_$lhs = $rhs;"$'\n'
    done <<<"$equations"
    local result
    result=$(render "$type" "$operation" "$@" | awk -v op="$operation" -v F="${v[0]}" -v FBW="${v[1]}" \
        -v FBH="${v[2]}" -v CX="${v[3]}" -v CY="${v[4]}" -v S="${v[5]}" -v K1="${v[6]}" -v K2="${v[7]}" \
        -v CXX="${v[8]}" -v CXY="${v[9]}" -v CYX="${v[10]}" -v CYY="${v[11]}" -v W="$width" -v H="$height" "
        BEGIN { fx = F * S * W / FBW; fy = F * S * H / FBH; x0 = CX * W; y0 = CY * H; worst = 0; n = 0 }
        \$5 > 0.999 {
            # The output pixel's centre and the input point it sampled, in focal lengths from the lens centre.
            ox = (\$1 + 0.5 - x0) / fx; oy = (\$2 + 0.5 - y0) / fy; ix = (\$3 - x0) / fx; iy = (\$4 - y0) / fy
            if (op == \"Apply distortion\") { x_d = ox; y_d = oy; x_u = ix; y_u = iy }
            else { x_d = ix; y_d = iy; x_u = ox; y_u = oy }
            r_d = sqrt(x_d ^ 2 + y_d ^ 2); r_u = sqrt(x_u ^ 2 + y_u ^ 2)
            if (r_d < 1e-6 || r_u < 1e-6) next
            $program
            # A radial formula moves the point along its line from the centre.
            if (\"$lhs\" == \"r_d\") { p_x_d = x_u * p_r_d / r_u; p_y_d = y_u * p_r_d / r_u }
            if (\"$lhs\" == \"r_u\") { p_x_u = x_d * p_r_u / r_d; p_y_u = y_d * p_r_u / r_d }
            if (\"$lhs\" ~ /_d\$/) { ex = (p_x_d - x_d) * fx; ey = (p_y_d - y_d) * fy }
            else { ex = (p_x_u - x_u) * fx; ey = (p_y_u - y_u) * fy }
            e = ex < 0 ? -ex : ex; if (ey > e) e = ey; if (-ey > e) e = -ey
            if (e > worst) worst = e
            ++n
        }
        END { printf \"%.3g %d\", worst, n }")
    local worst=${result% *} compared=${result#* }
    printf '%s, %s: the formula holds within %s px over %s pixels\n' "$type" "$operation" "$worst" "$compared"
    if [ "$compared" -lt $((width * height / 2)) ] || awk -v w="$worst" -v t="$tolerance" 'BEGIN { exit !(w > t) }'
    then
        printf '  fails: over %s px, or under half the frame compared\n' "$tolerance"
        status=1
    fi
}

lens=(--set FocalDistance=20 --set FilmBackWidth=36 --set FilmBackHeight=24 --set ImageCentreX=0.3
      --set ImageCentreY=0.75 --set "Size mode=Comp size")
values=(20 36 24 0.3 0.75 1)
for operation in "Apply distortion" "Remove distortion"; do
    check "No distortion" "$operation" "${values[@]}" 0 0 0 0 0 0 "${lens[@]}"
    check 1-Parameter "$operation" "${values[@]}" -0.1 0 0 0 0 0 "${lens[@]}" --set RadialK1=-0.1
    check 2-Parameter "$operation" "${values[@]}" 0.08 -0.03 0 0 0 0 "${lens[@]}" --set RadialK1=0.08 \
        --set RadialK2=-0.03
    check "1-Parameter Inv" "$operation" "${values[@]}" -0.1 0 0 0 0 0 "${lens[@]}" --set RadialK1=-0.1
    check Anamorphic "$operation" "${values[@]}" 0 0 -0.1 0.04 0.06 -0.08 "${lens[@]}" --set CXX=-0.1 \
        --set CXY=0.04 --set CYX=0.06 --set CYY=-0.08
done
# "Footage size" scales the focal distance by (640 / 320 + 270 / 180) / 2 = 1.75.
check 1-Parameter "Remove distortion" 20 36 24 0.3 0.75 1.75 -0.1 0 0 0 0 0 "${lens[@]}" --set RadialK1=-0.1 \
    --set "Size mode=Footage size" --set "Footage width=640" --set "Footage height=270"

# The sign the page's table calls barrel pulls every point of the ideal picture towards the centre (r_d < r_u).
while IFS= read -r row; do
    barrel=$(printf '%s\n' "$row" | cut -d'|' -f3 | tr -d '` ' | sed -E 's/^RadialK1([<>])0$/\1/')
    case $barrel in
        '<') k1=-0.1 ;;
        '>') k1=0.1 ;;
        *) printf 'no sign of RadialK1 in the barrel column of %s: %s\n' "$page" "$row"; status=1; continue ;;
    esac
    IFS=, read -ra types <<<"$(printf '%s\n' "$row" | cut -d'|' -f2)"
    for type in "${types[@]}"; do
        type=$(printf '%s\n' "$type" | sed -E 's/^ +//; s/ +$//')
        pulled=$(render "$type" "Remove distortion" "${lens[@]}" --set RadialK1=$k1 | awk -v W="$width" -v H="$height" '
            BEGIN { x0 = 0.3 * W; y0 = 0.75 * H; bad = 0; n = 0 }
            $5 > 0.999 {
                du = ($1 + 0.5 - x0) ^ 2 + ($2 + 0.5 - y0) ^ 2; dd = ($3 - x0) ^ 2 + ($4 - y0) ^ 2
                if (du > 100) { ++n; if (dd >= du) ++bad } # 10 px out: there the move is well above rounding
            }
            END { print (n > 0 && bad == 0) ? "yes" : "no" }')
        printf '%s with RadialK1=%s pulls the picture in: %s\n' "$type" "$k1" "$pulled"
        [ "$pulled" = yes ] || status=1
    done
done <<<"$signs"
exit $status
