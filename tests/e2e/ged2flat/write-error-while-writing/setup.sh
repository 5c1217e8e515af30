# 3000 records: far more output than one stream buffer holds, so the
# full device refuses a write while records are still being converted.
{ for i in $(seq 3000); do printf '0 @I%d@ INDI\n' "$i"; done; printf '0 TRLR\n'; } > in.ged
