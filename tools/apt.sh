# Sourced by the install scripts: apt on a machine in use. The daily apt job
# may hold dpkg's lock or the package lists': apt-get waits for dpkg's (at
# most lock_seconds), and the update is tried again, a bounded number of times.
lock_seconds=600
update_tries=10
update_pause=30

# apt_update NAME: the package lists updated, or NAME's failure said and the
# script ended.
apt_update() {
  tries=1
  until apt-get -o DPkg::Lock::Timeout=$lock_seconds update; do
    if [ $tries -ge $update_tries ]; then
      echo "$1: apt-get update failed $tries times" >&2
      exit 1
    fi
    echo "$1: apt-get update failed, again in $update_pause s" >&2
    tries=$((tries + 1))
    sleep $update_pause
  done
}
