# Shell functions (sourced) for fetching Debian packages the build needs for another
# target (Windows' image libraries as source, arm64's libraries as binaries) through a
# private apt set-up inside the build folder: the same archive and suites the machine
# installs from, the machine's own apt configuration and package database untouched.

# The archive the machine installs from, one line per suite: URI SUITE KEYRING (KEYRING is
# "-" where the source names none). Read from deb822 sources, else from sources.list.
machine_archive_suites()
{
    local sources=(/etc/apt/sources.list.d/*.sources)
    if [ -e "${sources[0]}" ]; then
        awk '
            function flush() { if (uri != "") for (i = 1; i <= n; i++) print uri, suite[i], (key == "" ? "-" : key); uri = ""; key = ""; n = 0 }
            /^[[:space:]]*$/ { flush(); next }
            $1 == "URIs:" { uri = $2 }
            $1 == "Suites:" { n = 0; for (i = 2; i <= NF; i++) suite[++n] = $i }
            $1 == "Signed-By:" { key = $2 }
            END { flush() }' "${sources[@]}"
    elif [ -f /etc/apt/sources.list ]; then
        awk '$1 == "deb" { if ($2 ~ /^\[/) print $3, $4, "-"; else print $2, $3, "-" }' /etc/apt/sources.list
    fi
}

# Sets the array private_apt to apt-get's options for the private set-up in DIR, whose
# sources list the caller writes to DIR/sources.list; EXTRA options follow.
# usage: private_apt_setup DIR [EXTRA...]
private_apt_setup()
{
    local dir=$1; shift
    mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/state" "$dir/none"
    touch "$dir/state/status"
    private_apt=(-o "Dir::Etc::sourcelist=$dir/sources.list" -o "Dir::Etc::sourceparts=$dir/none"
                 -o "Dir::Etc::preferencesparts=$dir/none" -o "Dir::State=$dir/state"
                 -o "Dir::State::status=$dir/state/status" -o "Dir::State::Lists=$dir/lists"
                 -o "Dir::Cache=$dir/cache" -o "Debug::NoLocking=1" "$@")
}
