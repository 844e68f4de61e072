#!/usr/bin/env bash
# Restores the pinned WebView2 SDK with the machine's .NET SDK into build/webview2-sdk/ and prints nothing
# on success. The Windows host's CMake takes build/webview2-sdk/native/{include,x64} from here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out="$root/build/webview2-sdk"
version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' "$here/WebView2Sdk.csproj")
native="$out/packages/microsoft.web.webview2/$version/build/native"

if [ -f "$native/include/WebView2.h" ] && [ -f "$native/x64/WebView2Loader.dll" ]; then
  ln -sfn "$native" "$out/native"
  exit 0
fi
command -v dotnet >/dev/null 2>&1 || { echo "webview2-sdk: the .NET SDK (dotnet) is not installed" >&2; exit 1; }
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
mkdir -p "$out/project"
# The project is restored from a copy so that restore's obj/ folder stays out of the source tree.
cp "$here/WebView2Sdk.csproj" "$out/project/"
dotnet restore "$out/project/WebView2Sdk.csproj" --packages "$out/packages" --nologo -v quiet
[ -f "$native/include/WebView2.h" ] || { echo "webview2-sdk: $version restored without its headers" >&2; exit 1; }
ln -sfn "$native" "$out/native"
