#!/usr/bin/env bash
# Draws the package's icon, package/vorn.png, on the Lynx's screen with the
# free firmware's BASIC and cuts its 64 x 64 corner out (ImageMagick's
# convert). Run it from the repository after a build: tools/make-icon.sh
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top"/build/firmware/lynx48-*.rom "$work"
program='10 paper 0:cls\r20 for i=0 to 60 step 4\r30 ink 6:line 0,i,i,63\r40 ink 5:line 63,63-i,63-i,0\r'
program+='50 next i\r60 ink 2:line 0,0,63,63\r70 print "ok"\rrun\r'
"$top/build/vorn" -C "$work" -k "$program" --until-text 'OK' --limit-frames 20000 --screenshot "$work/screen.png" \
    > /dev/null
convert "$work/screen.png" -crop 64x64+0+0 +repage -strip "$top/package/vorn.png"
