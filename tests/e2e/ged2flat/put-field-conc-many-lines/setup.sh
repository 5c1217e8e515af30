# Two records, each a NOTE with 150 CONT lines that are joined to it one
# by one; the joins of type Z are kept with STORE across both records.
for n in one two; do
  printf '0 @I%s@ INDI\n1 NOTE note-%s-with-some-length\n' $n $n
  for i in $(seq 150); do printf '2 CONT x\n'; done
  printf '1 REFN r\n'
done > in.ged
printf '0 TRLR\n' >> in.ged
