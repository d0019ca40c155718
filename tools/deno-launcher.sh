#!/bin/sh
# yt-dlp runs deno with its own environment and, with remote components off,
# with cached modules only. This launcher names the application's own module
# cache on every run so that the challenge solver's packages are found: the
# bundled cache, or the one made for an updated yt-dlp, which the
# application names in LUMENKITE_DENO_DIR when it runs that copy.
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd -P) || exit 127
DENO_DIR="${LUMENKITE_DENO_DIR:-$here/../deno/cache}"
DENO_NO_UPDATE_CHECK=1
export DENO_DIR DENO_NO_UPDATE_CHECK
exec "$here/../deno/deno" "$@"
