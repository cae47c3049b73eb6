#!/usr/bin/env bash
# Runs the README's recipe for fixing a folder, exactly as printed there, on
# a folder of right, wrong, 8-bit and broken images under awkward names, and
# checks every file's bytes afterwards. Also checks that the manual page
# prints the same recipe.
# Usage: fix_folder_test.sh SAMPFLIP_DIR SAMPFLIP_GUESS_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
export PATH="$(cd "$1" && pwd):$(cd "$2" && pwd):$PATH"

fail() {
  printf 'fix_folder_test: %s\n' "$*" >&2
  exit 1
}

# The recipe: the lines of the README's code block between the markers.
recipe=$(sed -n '/^<!-- recipe: fix a folder/,/^<!-- end of recipe -->/p' "$source_dir/README.md" |
  sed '1d;$d' | sed '1{/^```/d};${/^```$/d}')
[[ -n "$recipe" ]] || fail "no recipe between the markers in README.md"
# The manual page holds it in roff, between comment markers.
manual=$(sed -n '/^\.\\" recipe: fix a folder/,/^\.\\" end of recipe/p' "$source_dir/doc/sampflip-guess.1" |
  sed '1d;$d' | sed -e 's/\\(aq/'"'"'/g' -e 's/\\-/-/g' -e 's/\\e/\\/g')
[[ "$manual" == "$recipe" ]] || fail "the manual page's recipe differs from the README's:
$(diff <(printf '%s\n' "$recipe") <(printf '%s\n' "$manual") || true)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
originals=$work/originals
mkdir -p "$originals" "$work/photos/sub folder/-deeper"

right_pam=$source_dir/examples/gradient-16bit.pam
wrong_pam=$source_dir/examples/gradient-16bit-wrong-order.pam
# The same raster as a PPM: the PAM's samples after its header.
raster_bytes=$((64 * 48 * 6))
{ printf 'P6\n64 48\n65535\n'; tail -c "$raster_bytes" "$right_pam"; } > "$originals/right.ppm"
{ printf 'P6\n64 48\n65535\n'; tail -c "$raster_bytes" "$wrong_pam"; } > "$originals/wrong.ppm"

# name in photos/ | made from | what it must hold afterwards
newline=$'\n'
cases=(
  "wrong with space.pam|$wrong_pam|$right_pam"
  "quote's \"double\".pam|$wrong_pam|$right_pam"
  "-leading-dash.pam|$wrong_pam|$right_pam"
  "new${newline}line.pam|$wrong_pam|$right_pam"
  "sub folder/-deeper/wrong.pnm|$originals/wrong.ppm|$originals/right.ppm"
  "sub folder/wrong.ppm|$originals/wrong.ppm|$originals/right.ppm"
  "right.pam|$right_pam|$right_pam"
  "sub folder/right.ppm|$originals/right.ppm|$originals/right.ppm"
  "-gray 8-bit.pgm|$source_dir/examples/gray-8bit.pgm|$source_dir/examples/gray-8bit.pgm"
  "not an image.txt|$wrong_pam|$wrong_pam"
)
head -c 1000 "$wrong_pam" > "$originals/broken.pam"
cases+=("broken.pam|$originals/broken.pam|$originals/broken.pam")
# Fields taken apart by hand: read would stop at the newline in one name.
for entry in "${cases[@]}"; do
  name=${entry%%|*}
  from=${entry#*|}
  from=${from%%|*}
  cp -- "$from" "$work/photos/$name"
done
chmod 640 "$work/photos/wrong with space.pam"

list_files() { (cd "$work" && find photos -print0 | sort -z | tr '\0' '/'); }
before=$(list_files)

check_files() {
  local entry name expected
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    expected=${entry##*|}
    cmp -s -- "$expected" "$work/photos/$name" || fail "$1: photos/$name does not hold what it should"
  done
  [[ "$(list_files)" == "$before" ]] || fail "$1: the folder holds other files than before:
$(list_files | tr '/' '\n')"
  [[ "$(stat -c %a "$work/photos/wrong with space.pam")" == 640 ]] || fail "$1: the fixed file lost its mode"
}

# The broken file makes one run fail, so xargs exits 123; the rest is fixed.
run_recipe() {
  set +e
  (cd "$work" && sh -c "$recipe") > "$work/out" 2> "$work/err"
  status=$?
  set -e
}

run_recipe
check_files "first run"
[[ $status -eq 123 ]] || fail "first run: xargs exited $status, not 123; stderr: $(cat "$work/err")"
flipped=$(grep -c '^flipped ' "$work/out" || true)
[[ $flipped -eq 6 ]] || fail "first run: $flipped files reported flipped, not 6: $(cat "$work/out")"
grep -q '^sampflip-guess: input ends in row' "$work/err" || fail "first run: no message on the broken file"
grep -q '^photos/broken.pam: left as it is$' "$work/err" || fail "first run: the broken file is not named"

# A second run finds nothing to flip and changes nothing.
run_recipe
check_files "second run"
[[ ! -s "$work/out" ]] || fail "second run flipped again: $(cat "$work/out")"

echo "fix_folder_test: the README's recipe fixed the wrong files and left the others as they were"
