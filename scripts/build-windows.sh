#!/usr/bin/env bash
# Builds the 64-bit Windows program on this Debian 12 machine and tests it under Wine:
#   1. installs the missing Debian packages (scripts/deps.sh --windows);
#   2. cross-builds libpng, libjpeg and GoogleTest (scripts/build-windows-deps.sh);
#   3. builds, for this machine, the benchmark and the end-to-end test's window reader;
#   4. cross-builds Tarnwick.exe (Release, C++ runtime linked in), the test programs and
#      the benchmark in build-windows/;
#   5. runs the Windows test programs, and the application end to end, under Wine;
#   6. checks that the Windows benchmark renders bit for bit what the Linux one renders;
#   7. packs build-windows/Tarnwick-win64.zip: Tarnwick.exe, the "Tarnwick PROMs" folder
#      with the synthetic set, and the panel font's licence.
# Wine runs only in prefixes inside build-windows/ or a temporary folder, never in ~/.wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fail()
{
    echo "build-windows: $*" >&2
    exit 1
}

step()
{
    echo "== $* ($((SECONDS - start)) s)"
}

start=$SECONDS
build_dir=$root/build-windows
host_dir=$build_dir/host
deps_prefix=$build_dir/deps/prefix
jobs=$(nproc)

step "Debian packages"
"$root/scripts/deps.sh" --windows

step "Windows libraries"
"$root/scripts/build-windows-deps.sh" "$build_dir/deps" "$deps_prefix"

step "Tools for this machine"
cmake -S . -B "$host_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release > "$build_dir/host-configure.log" \
    || { cat "$build_dir/host-configure.log" >&2; fail "the build for this machine did not configure"; }
cmake --build "$host_dir" --parallel "$jobs" --target emulator_bench window_snapshot

step "Cross build"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DTWK_WINDOWS_DEPS="$deps_prefix" \
    -DTWK_WINDOW_SNAPSHOT="$host_dir/tests/e2e/window_snapshot"
cmake --build "$build_dir" --parallel "$jobs"

app_dir=$build_dir/processor/Tarnwick_artefacts/Release/Standalone
exe=$app_dir/Tarnwick.exe
[ -f "$exe" ] || fail "the build did not produce $exe"

# Only system DLLs: the user needs nothing beside the program.
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
for dll in $imports; do
    case "${dll,,}" in
        libstdc++*|libgcc*|libwinpthread*|zlib*|libpng*|libjpeg*)
            fail "Tarnwick.exe needs $dll, which Windows does not have" ;;
    esac
done

step "Tests under Wine"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"

step "Benchmark checksums, Linux and Windows"
"$host_dir/bench/emulator_bench" --checksums > "$build_dir/checksums-linux.txt"
"$root/scripts/wine-run.sh" "$build_dir/wine-prefix" "$build_dir/bench/emulator_bench.exe" --checksums \
    | tr -d '\r' > "$build_dir/checksums-windows.txt"
[ -s "$build_dir/checksums-linux.txt" ] || fail "the Linux benchmark printed no checksums"
if ! diff -u "$build_dir/checksums-linux.txt" "$build_dir/checksums-windows.txt"; then
    fail "the Windows build renders other samples than the Linux build (diff above)"
fi
echo "The Windows build renders the same samples as the Linux build in $(wc -l < "$build_dir/checksums-linux.txt") cases"

step "Package"
package=$build_dir/package
zip=$build_dir/Tarnwick-win64.zip
rm -rf "$package" "$zip"
mkdir -p "$package/Tarnwick PROMs"
cp "$exe" "$package/"
cp "$app_dir/Tarnwick PROMs/"* "$package/Tarnwick PROMs/"
cp "$root/resources/VT323-OFL.txt" "$package/"
(cd "$package" && cmake -E tar cf "$zip" --format=zip -- Tarnwick.exe "Tarnwick PROMs" VT323-OFL.txt)
for entry in Tarnwick.exe "Tarnwick PROMs/u15.bin" "Tarnwick PROMs/u35.bin" "Tarnwick PROMs/ads1.bin" VT323-OFL.txt; do
    cmake -E tar tf "$zip" | grep -q -x -F "$entry" || fail "$zip holds no $entry"
done

step "Done"
echo "Windows program: $zip"
