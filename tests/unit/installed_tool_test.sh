#!/usr/bin/env bash
# installed_tool_test.sh BUILD_DIR SOURCE_DIR: `cmake --install` into a temporary prefix, then
# the installed tarvex builds the Demo without --setup (it finds share/tarvex/setup.exe) into
# the same bytes as a build that names the Windows build's setup.exe, and check, init and
# inspect run from there too; test --wizard's walker lies beside setup.exe. Skipped (77) when the Windows build has not made setup.exe.
set -euo pipefail
build=${1:?}
source=${2:?}
setup=$(sed -n 's/^TARVEX_WINDOWS_BIN:PATH=//p' "$build/CMakeCache.txt")/setup.exe
[ -f "$setup" ] || { echo "skipped: no $setup (make win)"; exit 77; }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$prefix/usr/bin/tarvex" ] || fail "no bin/tarvex"
cmp -s "$setup" "$prefix/usr/share/tarvex/setup.exe" || fail "share/tarvex/setup.exe is not the Windows build's"
cmp -s "$(dirname "$setup")/wizard_walker.exe" "$prefix/usr/share/tarvex/wizard_walker.exe" ||
  fail "share/tarvex/wizard_walker.exe (test --wizard's) is not the Windows build's"
[ -f "$prefix/usr/share/doc/tarvex/manifest.md" ] || fail "no share/doc/tarvex/manifest.md"

# A copy elsewhere, so that nothing next to the build's own tarvex is found instead.
tarvex=$prefix/usr/bin/tarvex
unset TARVEX_SETUP
demo=$source/examples/demo/tarvex.toml
"$tarvex" check "$demo" -o "$prefix/demo.exe" >/dev/null || fail "check without --setup"
"$tarvex" build "$demo" -o "$prefix/demo.exe" >/dev/null || fail "build without --setup"
"$tarvex" build "$demo" --setup "$setup" -o "$prefix/named.exe" >/dev/null
cmp -s "$prefix/demo.exe" "$prefix/named.exe" || fail "the installed setup.exe gave other bytes"
"$tarvex" inspect "$prefix/demo.exe" | grep -q '^Product name:    "Demo"$' || fail "inspect"

# init's manifest for a folder builds with the installed tool alone.
mkdir -p "$prefix/Llama Kit/bin"
printf 'MZ' >"$prefix/Llama Kit/bin/llama.exe"
(cd "$prefix" && "$tarvex" init "Llama Kit" >/dev/null && "$tarvex" build tarvex.toml -o llama.exe >/dev/null) ||
  fail "init's manifest does not build"
"$tarvex" inspect --json "$prefix/llama.exe" | grep -q '"product_name": "Llama Kit"' || fail "init's product"
echo "ok"
