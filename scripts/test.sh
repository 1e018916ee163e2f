#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVONTARO_SANITIZE=ON -DVONTARO_TESTS=ON -DVONTARO_PCH=tests >/dev/null
jobs=$(bash scripts/jobs.sh)
cmake --build build/sanitize -j "$jobs"
cd build/sanitize
export LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen
status=0
ctest --output-on-failure -j "$jobs" --timeout 300 || status=$?
cd ../..
# The optimised build sees what the sanitizer build at -O0 does not (GCC's
# object-size and overflow warnings need its data-flow analysis): the
# application's sources are compiled once optimised too, warnings as errors.
cmake -S . -B build/release-check -G Ninja -DCMAKE_BUILD_TYPE=Release -DVONTARO_TESTS=OFF -DVONTARO_WERROR=ON \
  -DVONTARO_PCH=sources >/dev/null
if ! cmake --build build/release-check --target vontaro -j "$jobs" >build/release-check/build.log 2>&1; then
  grep -E -A15 '(error|warning):' build/release-check/build.log | head -n 80
  echo "The optimised build failed or printed a warning (full log: build/release-check/build.log)."
  status=1
else
  # The Debian package is made from the optimised build and its contents checked.
  if cmake --build build/release-check -j "$jobs" >>build/release-check/build.log 2>&1 &&
     rm -f build/release-check/vontaro_*.deb &&
     (cd build/release-check && cpack -G DEB >cpack.log 2>&1); then
    bash tests/packaging/check_package.sh build/release-check/vontaro_*.deb || status=1
  else
    tail -n 30 build/release-check/build.log build/release-check/cpack.log 2>/dev/null
    echo "Making the Debian package failed."
    status=1
  fi
fi
# AddressSanitizer replaces the C library's allocator, so the tests of how the
# application sets that allocator up run in an optimised build of their own.
cmake -S . -B build/heap -G Ninja -DCMAKE_BUILD_TYPE=Release -DVONTARO_TESTS=ON >/dev/null
if cmake --build build/heap --target test_platform_allocator -j "$jobs" >build/heap/build.log 2>&1; then
  (cd build/heap && LANG=C.UTF-8 ./tests/test_platform_allocator --gtest_brief=1) || status=1
else
  tail -n 30 build/heap/build.log
  echo "Building the allocator's tests without the sanitizer failed."
  status=1
fi
# Every seed and every input that once broke a reader, through its fuzz target.
bash scripts/fuzz.sh || status=1
# Device writes on a real FAT32 file system; skipped with one line where it can't run.
bash scripts/fat32.sh || status=1
exit "$status"
