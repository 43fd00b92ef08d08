#!/usr/bin/env bash
# Checks the SDK as an outside application meets it: builds the three
# libraries (no sanitizers, no tests), installs them into a fresh temporary
# prefix, and builds the programs of examples/using against that prefix once
# with find_package(Kelm) and once with pkg-config. Both builds run without
# LD_LIBRARY_PATH against the simulated reader (kelm-sim-reader) and against a
# closed port. Also checks that every installed header compiles on its own as
# <kelm/X.h>, that libkelm and libkelm-service find their siblings, that the
# package versions are the libraries' own version texts, and, before anything
# is built, that README.md begins with its title, holds no note for the
# project's workers and quotes the example programs as they are
# (cmake/readmeCheck.py).
#   cmake/installCheck.sh <build-dir> [cmake options...]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift

work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/prefix
fail() { echo "install check: $*" >&2; exit 1; }

python3 "$src/cmake/readmeCheck.py" "$src" || fail "README.md is not as a user should meet it"

cmake -S "$src" -B "$build" -G Ninja -DKELM_BUILD_TESTS=OFF -DKELM_BUILD_BENCH=OFF -DKELM_BUILD_EXAMPLES=ON "$@"
cmake --build "$build" --target quirn kelm kelm-service kelm-sim-reader
cmake --install "$build" --prefix "$prefix"
libdir=$(dirname "$(find "$prefix" -name 'libkelm.so' -print -quit)")
[ -d "$libdir" ] || fail "libkelm.so is not installed"

for lib in kelm kelm-service; do
    # shellcheck disable=SC2016  # the literal text $ORIGIN
    readelf -d "$libdir/lib$lib.so" | grep -q 'RUNPATH.*\[\$ORIGIN\]' || fail "lib$lib.so has no run path \$ORIGIN"
done

# Each header alone, as an application includes it.
for header in "$prefix"/include/kelm/*.h; do
    name=kelm/$(basename "$header")
    echo "#include <$name>" | c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -x c++ -I "$prefix/include" - ||
        fail "$name does not compile on its own"
done
for name in kelm/quirn.h kelm/quirnCallbacks.h kelm/quirnPli.h; do
    echo "#include <$name>" | cc -Wall -Wextra -Werror -fsyntax-only -x c -I "$prefix/include" - ||
        fail "$name does not compile as C"
done

# The outside application, with CMake and with pkg-config.
cmake -S "$src/examples/using" -B "$work/cmake-app" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror"
cmake --build "$work/cmake-app"
mkdir "$work/pc-app"
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror "$src/examples/using/inventory.cpp" $(pkg-config --cflags --libs kelm) \
    -o "$work/pc-app/inventory"
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror "$src/examples/using/transceive.c" $(pkg-config --cflags --libs quirn) \
    -o "$work/pc-app/transceive"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror "$src/examples/using/configParameter.cpp" $(pkg-config --cflags --libs kelm) \
    -o "$work/pc-app/configParameter"

# version <text>: "06.03.00" as "6.3.0"
version() { echo "$1" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 }'; }
grep -q "PACKAGE_VERSION \"$(pkg-config --modversion kelm)\"" "$libdir/cmake/Kelm/KelmConfigVersion.cmake" ||
    fail "KelmConfigVersion.cmake and kelm.pc give different versions"

# In the background, as a script starts it: no input, stopped by a signal.
coproc SIM { exec "$build/bin/kelm-sim-reader" </dev/null; }
# shellcheck disable=SC2153  # SIM_PID is set by coproc
sim_pid=$SIM_PID
read -t 30 -r _ port <&"${SIM[0]}" || fail "the simulated reader did not start"
for app in cmake-app pc-app; do
    out=$(env -u LD_LIBRARY_PATH "$work/$app/inventory" 127.0.0.1 "$port") || fail "$app/inventory: $out"
    echo "$out"
    grep -q '^transponder 0: E004011012345678 ' <<<"$out" || fail "$app/inventory found no transponder"
    [ "$(version "$(sed -n 's/^libkelm //p' <<<"$out")")" = "$(pkg-config --modversion kelm)" ] ||
        fail "kelm.pc does not give libkelm's version"
    out=$(env -u LD_LIBRARY_PATH "$work/$app/transceive" 127.0.0.1 "$port") || fail "$app/transceive: $out"
    echo "$out"
    grep -q '^answer: 66 00 ' <<<"$out" || fail "$app/transceive got no answer"
    [ "$(version "$(sed -n 's/^libquirn //p' <<<"$out")")" = "$(pkg-config --modversion quirn)" ] ||
        fail "quirn.pc does not give libquirn's version"
    # The simulated reader keeps what was written, so each build sets a value of its own.
    case $app in cmake-app) wanted=150 ;; *) wanted=250 ;; esac
    out=$(env -u LD_LIBRARY_PATH "$work/$app/configParameter" 127.0.0.1 "$port" "$wanted") ||
        fail "$app/configParameter: $out"
    echo "$out"
    grep -q '^get before the page was read: -113 ' <<<"$out" || fail "$app/configParameter: no -113 before the page read"
    grep -q "^AirInterface.TimeLimit = $wanted\$" <<<"$out" || fail "$app/configParameter did not set the parameter"
done
# Run again with the value the reader holds now: nothing to write.
out=$(env -u LD_LIBRARY_PATH "$work/pc-app/configParameter" 127.0.0.1 "$port" "$wanted") ||
    fail "pc-app/configParameter, second run: $out"
echo "$out"
grep -q '^change: 0 (already set, nothing sent)$' <<<"$out" || fail "a second configParameter run wrote the value again"
kill -TERM "$sim_pid"
wait "$sim_pid" || fail "the simulated reader did not end with 0 on SIGTERM"
sim_pid=""

# The port is closed now: both programs report the failure and its text.
for program in inventory transceive; do
    rc=0
    out=$(env -u LD_LIBRARY_PATH "$work/pc-app/$program" 127.0.0.1 "$port") || rc=$?
    echo "$out"
    if [ "$rc" -ne 1 ] || ! grep -q 'failed: -[0-9]* (.*Connect failed)' <<<"$out"; then
        fail "$program does not report the closed port"
    fi
done
echo "install check: passed"
