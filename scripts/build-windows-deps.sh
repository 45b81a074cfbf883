#!/usr/bin/env bash
# Cross-builds the static libraries that the Windows program needs and that Debian
# packages for Linux only: libpng and libjpeg from Debian's source packages, GoogleTest
# from /usr/src/googletest. They are installed into <prefix>; a second run with the
# libraries in place does nothing.
#
# The source packages come through a private apt set-up under <work folder>: the
# machine's own apt sources with "deb" turned into "deb-src", their own package lists
# and cache. The machine's apt configuration and lists are left as they are.
#
# Usage: build-windows-deps.sh <work folder> <prefix>
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 <work folder> <prefix>" >&2
    exit 2
fi

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "$1")
prefix=$(realpath -m "$2")
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

if [ -f "$prefix/.complete" ]; then
    echo "Windows libraries: in place in $prefix"
    exit 0
fi

fail()
{
    echo "build-windows-deps: $*" >&2
    exit 1
}

# --- The private apt set-up -------------------------------------------------------------
apt_dir=$work/apt
rm -rf "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: > "$apt_dir/sources.list"

for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >> "$apt_dir/sources.list"
done
for sources in /etc/apt/sources.list.d/*.sources; do
    [ -f "$sources" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$sources" > "$apt_dir/sources.list.d/$(basename "$sources")"
done

apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
)
# As root, apt hands its downloads to an unprivileged user that may not write here.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o APT::Sandbox::User=root)

# A source list the machine does not serve is only a warning: the look-up below decides.
apt-get "${apt_options[@]}" -qq update || echo "build-windows-deps: some source lists could not be read" >&2

# Unpacks the newest source of a package that downloads (a suite may list a version it no
# longer serves) into $work/src/<package> and prints its folder.
fetch_source()
{
    local package=$1 versions version attempt
    versions=$(apt-cache "${apt_options[@]}" showsrc "$package" 2> /dev/null | sed -n 's/^Version: //p' | sort -V -r -u)
    [ -n "$versions" ] || fail "no source package $package in the machine's apt sources"

    for version in $versions; do
        attempt=$work/src/$package
        rm -rf "$attempt"
        mkdir -p "$attempt"
        if (cd "$attempt" && apt-get "${apt_options[@]}" -qq source "$package=$version" > fetch.log 2>&1); then
            find "$attempt" -mindepth 1 -maxdepth 1 -type d | head -n 1
            return 0
        fi
        echo "build-windows-deps: $package $version did not download; trying an older version" >&2
    done
    fail "no version of $package could be downloaded"
}

png_source=$(fetch_source libpng1.6)
jpeg_source=$(fetch_source libjpeg-turbo)
echo "Windows libraries: $(basename "$png_source"), $(basename "$jpeg_source"), GoogleTest $(dpkg-query -W -f='${Version}' googletest)"

# --- The cross builds ------------------------------------------------------------------
cross_build()
{
    local name=$1 source=$2
    shift 2
    cmake -S "$source" -B "$work/build/$name" -G Ninja -Wno-dev \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTWK_WINDOWS_DEPS="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" > "$work/$name-configure.log" \
        || { cat "$work/$name-configure.log" >&2; fail "$name: configure failed"; }
    cmake --build "$work/build/$name" --parallel "$jobs" --target install > "$work/$name-build.log" \
        || { tail -n 50 "$work/$name-build.log" >&2; fail "$name: build failed"; }
}

rm -rf "$work/build" "$prefix"

cross_build libjpeg "$jpeg_source" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
cross_build libpng "$png_source" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
cross_build googletest /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON

# The framework's JPEG loader defines JPEG_INTERNALS, which needs the library's internal
# header, and includes jpeglib.h inside a namespace of its own, where it needs "boolean"
# declared: jconfig.h leaves that out once <windows.h> has declared one at global scope.
cp "$jpeg_source/jpegint.h" "$prefix/include/"
jconfig=$prefix/include/jconfig.h
sed -i 's|^#ifndef __RPCNDR_H__ .*|#if 1 /* Tarnwick: always, also inside the framework'"'"'s namespace */|' "$jconfig"
if grep -q __RPCNDR_H__ "$jconfig" || ! grep -q -F '#if 1 /* Tarnwick' "$jconfig"; then
    fail "the boolean declaration in $jconfig did not take the adjustment; see the comment above"
fi

touch "$prefix/.complete"
echo "Windows libraries: installed in $prefix"
