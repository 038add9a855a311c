#!/bin/sh
# Makes a wrapper that runs a Windows build of Kavri under Wine, for the
# end-to-end tests (their harness clears the environment, so the wrapper
# sets what Wine needs itself).
# Usage: wine-wrapper.sh EXE WINEPREFIX WRAPPER
set -eu
exe=$1 prefix=$2 wrapper=$3
cat > "$wrapper" <<WRAP
#!/bin/sh
export WINEPREFIX='$prefix' WINEDEBUG=-all HOME='$prefix'
unset DISPLAY
exec wine '$exe' "\$@"
WRAP
chmod +x "$wrapper"
