#!/bin/sh
# The host's Debian entries for the suites of release CODENAME (bookworm,
# bookworm-updates, bookworm-security) as one-line sources, for the minimal
# systems that mmdebstrap makes; other repositories configured here are not
# Debian's. With none, Debian's own mirror.
#
#   tools/debian_sources.sh CODENAME
set -eu
codename=$1
sources=$(
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]\{1,\}\(\[[^]]*\][[:space:]]*\)\{0,1\}//p' "$file"
    done | awk -v c="$codename" '$2 == c || index($2, c "-") == 1 { print "deb " $0 }'
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v c="$codename" '
            function flush(  n, m, i, j, u, s) {
                if (types ~ /(^| )deb( |$)/ && enabled != "no") {
                    n = split(uris, u, " "); m = split(suites, s, " ")
                    for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
                        if (s[j] == c || index(s[j], c "-") == 1) print "deb " u[i] " " s[j] " " components
                }
                types = uris = suites = components = enabled = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[^ \t]/ {
                key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
                if (key == "types") types = $0; else if (key == "uris") uris = $0
                else if (key == "suites") suites = $0; else if (key == "components") components = $0
                else if (key == "enabled") enabled = tolower($0)
            }
            END { flush() }' "$file"
    done
)
if [ -n "$sources" ]; then
    printf '%s\n' "$sources"
else
    echo "deb http://deb.debian.org/debian $codename main"
fi
