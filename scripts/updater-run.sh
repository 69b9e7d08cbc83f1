#!/usr/bin/env bash
# Packages a random HEX image with the fixture tools and flashes it into a simulated camera with the headless
# updater: a script of user actions presses Next, answers Yes and Finish; each screen is printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
preset="${PRESET:-default}"
build="$root/build/$preset"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j3 --target orvanta-updater mkihex mkpwad mkupdateinfo >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c "${IMAGE_BYTES:-4096}" /dev/urandom >image.bin
"$build/tools/mkihex" image.bin image.hex
"$build/tools/mkpwad" -o firmware.pwad C161=image.hex
"$build/tools/mkupdateinfo" -o updateinfo.xml "Orvanta T209:1.6:firmware.pwad"
cat >bus.conf <<CONF
camera OrvantaT119 serial=7 flash_out=$work/flash.bin
scale ${SCALE:-50}
CONF
printf 'next\nyes\nfinish\n' >script.txt
start=$(date +%s.%N)
ORVANTA_SIMBUS="$work/bus.conf" ORVANTA_UPDATER_SCRIPT="$work/script.txt" "$build/updater/orvanta-updater" --headless
echo "run: $(echo "$(date +%s.%N) - $start" | bc) s real at scale ${SCALE:-50}"
if cmp -s -n "$(stat -c %s image.bin)" image.bin flash.bin; then
  echo "flash: equal to the image"
else
  echo "flash: differs from the image"
  exit 1
fi
echo "log: $(grep -c . cameraupdater.log) lines, last: $(tail -n 1 cameraupdater.log)"
