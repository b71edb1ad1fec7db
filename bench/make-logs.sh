#!/bin/sh
# Writes generated application logs for the search benchmark.
#   bench/make-logs.sh FOLDER [MEGABYTES...]
# One file per size given (default: 19 16 13 10 7, every one under the
# folder walker's 20,000,000-byte limit), named app-N.log. The same awk gives
# the same files on every run. Lines: a timestamp, a level, a component and a
# message with request ids, paths, numbers, user names (some with accented
# letters); now and then an error with an indented stack trace.
set -eu
folder=${1:?usage: make-logs.sh FOLDER [MEGABYTES...]}
shift
[ $# -gt 0 ] || set -- 19 16 13 10 7
mkdir -p "$folder"
n=0
for mb in "$@"; do
  n=$((n + 1))
  awk -v seed="$n" -v bytes="$((mb * 1000000))" '
    BEGIN {
      srand(seed)
      split("INFO INFO INFO INFO DEBUG DEBUG WARN ERROR", levels, " ")
      split("http worker-1 worker-2 scheduler db-pool cache auth mailer", parts, " ")
      split("alice bob carol dave erin frank josé.müller zoë chloé björn", users, " ")
      split("GET POST PUT DELETE", methods, " ")
      split("items orders users invoices search reports", paths, " ")
      split("the request took longer than expected;cache miss for key;connection reset by peer;retrying the job in a moment;user logged in;session expired;queue length is;flushed buffers to disk;timeout waiting for the lock;could not parse the header", messages, ";")
      split("com.example.Server.handle;com.example.db.Pool.acquire;com.example.cache.Store.get;java.lang.Thread.run", frames, ";")
      written = 0
      t = 1700000000
      while (written < bytes) {
        t += int(rand() * 3)
        level = levels[1 + int(rand() * 8)]
        line = sprintf("2024-%02d-%02dT%02d:%02d:%02d.%03dZ %-5s [%s] %s /api/v1/%s/%d user=%s status=%d time=%dms id=%08x-%04x %s",
          1 + int(t / 2600000) % 12, 1 + int(t / 86400) % 28, int(t / 3600) % 24, int(t / 60) % 60, t % 60,
          int(rand() * 1000), level, parts[1 + int(rand() * 8)], methods[1 + int(rand() * 4)],
          paths[1 + int(rand() * 6)], int(rand() * 100000), users[1 + int(rand() * 10)],
          (rand() < 0.9 ? 200 : 500), int(rand() * 2000), int(rand() * 4294967295), int(rand() * 65535),
          messages[1 + int(rand() * 10)])
        print line
        written += length(line) + 1
        if (level == "ERROR" && rand() < 0.3) {
          for (k = 0; k < 3; k++) {
            frame = sprintf("    at %s(%s.java:%d)", frames[1 + int(rand() * 4)], "Source", 10 + int(rand() * 900))
            print frame
            written += length(frame) + 1
          }
        }
      }
    }' > "$folder/app-$n.log"
done
ls -l "$folder"
