#!/usr/bin/env bash
# Makes the measurements docs/lenshost.md quotes for a calibrated lens, against OpenCV (tools/lens_measure.cpp,
# built here against libopencv-dev) and ImageMagick (convert-im6.q16), and prints each with what it measured.
# usage: tools/measure-lens-docs.sh [LENSHOST]   (build/host/lenshost by default; 10 to 40 minutes)
set -euo pipefail
lenshost=${1:-build/host/lenshost}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 "$(dirname "$0")/lens_measure.cpp" $(pkg-config --cflags --libs opencv4) -o "$work/measure"
measure=$work/measure
calc() { awk "BEGIN { printf \"%.10g\", $1 }"; }

# The measuring lens at a size: the README's FocalDistance 25 on a 36 mm wide film back of the frame's aspect (36 x
# 20.25 at 1920x1080, the README's own; 36 x 18.984375 at 4096x2160), so that pixels are square (fx = fy); centred.
lens() { # W H
    LENS=(--set FilmBackWidth=36 --set FilmBackHeight=$(calc "36 * $2 / $1") --set FocalDistance=25
          --set "Size mode=Comp size")
    F=$(calc "25 * $1 / 36") CX=$(calc "$1 / 2 - 0.5") CY=$(calc "$2 / 2 - 0.5")
}
render() { # W H OUTPUT SETTINGS...
    local w=$1 h=$2 out=$3
    shift 3
    "$lenshost" --quiet --size ${w}x$h "${LENS[@]}" "$@" --output "$out" >/dev/null
}

echo "== What dropping OpenCV's p1, p2 and k3 costs at a 1920x1080 corner (projectPoints), README lens, k1 = -0.1"
lens 1920 1080
for d in "0 0 0.02" "5e-4 0 0" "0 5e-4 0"; do
    read -r p1 p2 k3 <<<"$d"
    echo "p1 $p1, p2 $p2, k3 $k3: $("$measure" corner 1920 1080 $F $F $CX $CY -0.1 0 $p1 $p2 $k3)"
done

echo "== The page's calibration (fx 1400, fy 1410, cx 955.3, cy 541.8, k1 -0.12, k2 0.03) set as the page says"
LENS=(--set FocalDistance=1400 --set FilmBackWidth=1920 --set FilmBackHeight=$(calc "1080 * 1400 / 1410")
      --set ImageCentreX=$(calc "(955.3 + 0.5) / 1920") --set ImageCentreY=$(calc "(541.8 + 0.5) / 1080")
      --set "Size mode=Comp size")
for op in Apply Remove; do
    render 1920 1080 "$work/$op.tif" --chart coords --set Type=2-Parameter --set RadialK1=-0.12 --set RadialK2=0.03 \
        --set "Operation=$op distortion"
done
echo "calibration: $("$measure" undistort "$work/Apply.tif" 1400 1410 955.3 541.8 -0.12 0.03)"
echo "calibration: $("$measure" remap "$work/Remove.tif" 1400 1410 955.3 541.8 -0.12 0.03)"

echo "== Overscan: the page's calibration on a larger layer holding its frames at (pad_x, pad_y), against OpenCV's"
echo "   camera with cx + pad_x, cy + pad_y"
overscan() { # CAPTION W' H' PAD_X PAD_Y SETTINGS...
    local caption=$1 w=$2 h=$3 px=$4 py=$5
    shift 5
    LENS=(--set FocalDistance=1400 "$@")
    for op in Apply Remove; do
        render $w $h "$work/$op.tif" --chart coords --set Type=2-Parameter --set RadialK1=-0.12 \
            --set RadialK2=0.03 --set "Operation=$op distortion"
    done
    local cx=$(calc "955.3 + $px") cy=$(calc "541.8 + $py")
    echo "${w}x$h, $caption: $("$measure" remap "$work/Remove.tif" 1400 1410 $cx $cy -0.12 0.03)"
    echo "${w}x$h, $caption: $("$measure" undistort "$work/Apply.tif" 1400 1410 $cx $cy -0.12 0.03)"
}
footage=(--set "Size mode=Footage size" --set "Footage width=1920" --set "Footage height=1080"
         --set FilmBackWidth=1920 --set FilmBackHeight=$(calc "1080 * 1400 / 1410"))
for layer in "2112 1188 96 54" "2120 1280 100 100" "2160 1216 120 68"; do
    read -r w h px py <<<"$layer"
    overscan "Comp size, the film back W' x H' * fx / fy, the centre moved" $w $h $px $py --set "Size mode=Comp size" \
        --set FilmBackWidth=$w --set FilmBackHeight=$(calc "$h * 1400 / 1410") \
        --set ImageCentreX=$(calc "(955.3 + 0.5 + $px) / $w") --set ImageCentreY=$(calc "(541.8 + 0.5 + $py) / $h")
    overscan "Footage size 1920 x 1080, the centre moved" $w $h $px $py "${footage[@]}" \
        --set ImageCentreX=$(calc "(955.3 + 0.5 + $px) / $w") --set ImageCentreY=$(calc "(541.8 + 0.5 + $py) / $h")
done
overscan "Footage size 1920 x 1080, the centre as calibrated" 2112 1188 96 54 "${footage[@]}" \
    --set ImageCentreX=$(calc "(955.3 + 0.5) / 1920") --set ImageCentreY=$(calc "(541.8 + 0.5) / 1080")

echo "== 1-Parameter against OpenCV: Apply against undistortPoints, Remove against initUndistortRectifyMap and remap;"
echo "   the measuring lens (36 x 20.25 at 1920x1080, 36 x 18.984375 at 4096x2160)"
for size in 1920x1080 4096x2160; do
    w=${size%x*} h=${size#*x}
    lens $w $h
    for k1 in -0.2 -0.1 0.1 0.2; do
        for op in Apply Remove; do
            render $w $h "$work/$op.tif" --chart coords --set Type=1-Parameter --set RadialK1=$k1 \
                --set "Operation=$op distortion"
        done
        echo "$size, K1 $k1: $("$measure" undistort "$work/Apply.tif" $F $F $CX $CY $k1 0)"
        echo "$size, K1 $k1: $("$measure" remap "$work/Remove.tif" $F $F $CX $CY $k1 0)"
    done
done

echo "== ImageMagick -distort Barrel on the grid chart at 16 bits, K1 -0.1 (largest difference, opaque pixels); the"
echo "   measuring lens (36 x 20.25 at 1920x1080, 36 x 18.984375 at 4096x2160)"
for size in 1920x1080 4096x2160; do
    w=${size%x*} h=${size#*x}
    lens $w $h
    r0=$(calc "($w < $h ? $w : $h) / 2")
    b=$(calc "-0.1 * ($r0 / $F) ^ 2")
    x=$(calc "$w / 2") y=$(calc "$h / 2")
    render $w $h "$work/remove.png" --chart grid --depth 16 --save-input "$work/grid.png" \
        --set Type=1-Parameter --set RadialK1=-0.1
    render $w $h "$work/inv.png" --chart grid --depth 16 --set "Type=1-Parameter Inv" --set RadialK1=-0.1 \
        --set "Operation=Apply distortion"
    barrel() { # OUTPUT A B C D X Y
        local out=$1
        shift
        convert-im6.q16 "$work/grid.png" -virtual-pixel transparent -filter point -interpolate bilinear \
            -distort Barrel "$*" -depth 16 "PNG64:$out"
    }
    barrel "$work/im.png" 0 $b 0 1 $x $y
    barrel "$work/im-half.png" 0 $b 0 1 $(calc "$x - 0.5") $(calc "$y - 0.5")
    barrel "$work/im-b.png" 0 $(calc "$b * 1.01") 0 1 $x $y
    echo "$size, B $b: 1-Parameter Remove: $("$measure" diff16 "$work/remove.png" "$work/im.png")"
    echo "$size: 1-Parameter Inv Apply: $("$measure" diff16 "$work/inv.png" "$work/im.png")"
    echo "$size: Barrel with the centre half a pixel off: $("$measure" diff16 "$work/remove.png" "$work/im-half.png")"
    echo "$size: Barrel with B 1% off: $("$measure" diff16 "$work/remove.png" "$work/im-b.png")"
done

echo "== Integer output: the smooth chart through the README's lens (K1 -0.1, Remove) at 8 and 16 bits, the code"
echo "   written against the plate's codes interpolated in double where the coords chart says each pixel sampled"
lens 1920 1080
render 1920 1080 "$work/coords.tif" --chart coords --set Type=1-Parameter --set RadialK1=-0.1
for depth in 8 16; do
    render 1920 1080 "$work/smooth.png" --chart smooth --depth $depth --save-input "$work/plate.png" \
        --set Type=1-Parameter --set RadialK1=-0.1
    echo "$depth bits: $("$measure" integer "$work/plate.png" "$work/coords.tif" "$work/smooth.png")"
done
# Every code from 0 to 65535 on a pixel centre of its own: 256 x 257 pixels, the last row and column a margin that
# "No distortion" leaves transparent.
python3 -c '
import struct, sys
rows = [[min(256 * r + c, 65535) for c in range(257)] for r in range(257)]
sys.stdout.buffer.write(b"P6\n257 257\n65535\n" + b"".join(struct.pack(">HHH", v, v, v) for row in rows for v in row))
' >"$work/codes.ppm"
"$lenshost" --quiet --input "$work/codes.ppm" --depth 16 --output "$work/codes.png" >/dev/null
echo "16 bits, each code sampled on its own centre: $("$measure" kept "$work/codes.ppm" "$work/codes.png")"

echo "== 10-bit output: the smooth chart as a 10-bit DPX and Cineon plate through the README's lens (K1 -0.1), Apply"
echo "   and Apply then Remove, each pass written to the plate's format, against the same passes in floats; then the"
echo "   same through 16-bit TIFF, and the chain that ends with --bits 10"
lens 1920 1080
render 1920 1080 "$work/smooth.png" --chart smooth --depth 16 --save-input "$work/smooth16.png"
convert-im6.q16 "$work/smooth16.png" -alpha off -depth 10 "$work/plate.dpx"
"$lenshost" --quiet --input "$work/smooth16.png" --output "$work/plate.cin" >/dev/null
pass() { # INPUT OUTPUT OPERATION [--depth N]
    local in=$1 out=$2 op=$3
    shift 3
    "$lenshost" --quiet --input "$in" "${LENS[@]}" --set Type=1-Parameter --set RadialK1=-0.1 \
        --set "Operation=$op distortion" "$@" --output "$out" >/dev/null
}
for ext in dpx cin; do
    pass "$work/plate.$ext" "$work/a.$ext" Apply
    pass "$work/a.$ext" "$work/ar.$ext" Remove
    pass "$work/plate.$ext" "$work/af.tif" Apply --depth 32
    pass "$work/af.tif" "$work/arf.tif" Remove --depth 32
    pass "$work/plate.$ext" "$work/a16.tif" Apply --depth 16
    pass "$work/a16.tif" "$work/ar16.tif" Remove
    pass "$work/a16.tif" "$work/ar10.$ext" Remove --bits 10
    for f in a ar ar10; do "$lenshost" --quiet --input "$work/$f.$ext" --save-input "$work/$f.png" >/dev/null; done
    echo "$ext, Apply: $("$measure" lost "$work/a.png" "$work/af.tif" 10)"
    echo "$ext, Apply then Remove: $("$measure" lost "$work/ar.png" "$work/arf.tif" 10)"
    echo "$ext plate, 16-bit TIFF passes, Apply then Remove: $("$measure" lost "$work/ar16.tif" "$work/arf.tif" 10)"
    echo "$ext plate, Apply to 16-bit TIFF, then Remove with --bits 10:" \
        "$("$measure" lost "$work/ar10.png" "$work/arf.tif" 10)"
done

echo "== Renders against the formulas in double: 4 types x 2 operations x 10 strengths s, the measuring lens"
echo "   1-Parameter and 1-Parameter Inv K1 = s; 2-Parameter K1 = s, K2 = -s/2; Anamorphic CXX = s, CXY = 0.6 s,"
echo "   CYX = 0.4 s, CYY = 0.8 s"
for size in 1920x1080 4096x2160; do
    w=${size%x*} h=${size#*x}
    lens $w $h
    results=()
    for s in -0.2 -0.15 -0.1 -0.05 -0.02 0.02 0.05 0.1 0.15 0.2; do
        for type in 1-Parameter 2-Parameter "1-Parameter Inv" Anamorphic; do
            k1=$s k2=0 cxx=0 cxy=0 cyx=0 cyy=0
            [ "$type" = 2-Parameter ] && k2=$(calc "-1 * $s / 2")
            [ "$type" = Anamorphic ] && k1=0 cxx=$s cxy=$(calc "0.6 * $s") cyx=$(calc "0.4 * $s") cyy=$(calc "0.8 * $s")
            for op in Apply Remove; do
                render $w $h "$work/f.tif" --chart coords --set "Type=$type" --set "Operation=$op distortion" \
                    --set RadialK1=$k1 --set RadialK2=$k2 --set CXX=$cxx --set CXY=$cxy --set CYX=$cyx --set CYY=$cyy
                miss=$("$measure" formula "$work/f.tif" $op "$type" 25 36 $(calc "36 * $h / $w") $k1 $k2 \
                       $cxx $cxy $cyx $cyy)
                results+=("${miss%% *} $type $op s=$s")
            done
        done
    done
    printf '%s\n' "${results[@]}" | sort -g | awk -v size=$size '
        { n++; if ($1 > 5e-4) over5++; if ($1 > 1e-3) over10++; worst = $0 }
        END { printf "%s: %d settings, %d miss by over 5e-4 px, %d by over 1e-3 px; the largest: %s\n",
              size, n, over5, over10, worst }'
done
