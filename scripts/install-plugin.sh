#!/usr/bin/env bash
# Builds the plugin (Release) and installs both formats for the current user: the LV2 bundle into
# ~/.lv2 and the VST3 bundle into ~/.vst3, each with the resources it needs beside its binary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="${ZOMA_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target Zoma-AU_LV2 Zoma-AU_VST3
artefacts="$build/src/Zoma-AU_artefacts/Release"
lv2="${LV2_INSTALL_DIR:-$HOME/.lv2}"
vst3="${VST3_INSTALL_DIR:-$HOME/.vst3}"
mkdir -p "$lv2" "$vst3"
# Replace whole bundles, so no file of an older build stays behind.
rm -rf "$lv2/Zoma-AU.lv2" "$vst3/Zoma-AU.vst3"
cp -R "$artefacts/LV2/Zoma-AU.lv2" "$lv2/"
cp -R "$artefacts/VST3/Zoma-AU.vst3" "$vst3/"
cp -R "$root/resources" "$lv2/Zoma-AU.lv2/resources"
cp -R "$root/resources" "$vst3/Zoma-AU.vst3/Contents/Resources"
echo "installed $lv2/Zoma-AU.lv2 and $vst3/Zoma-AU.vst3"
