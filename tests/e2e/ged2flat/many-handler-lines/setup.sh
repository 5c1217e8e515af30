# A definition with 140 handler lines, more than the parse cache keeps,
# each joining the NAME value to field 1 once more; three records, so
# that every line is run again after its parse may have been replaced.
{
  printf '0 DEFINITION\n1 define_record TYPE=A;FILE=out.txt\n1 define_field FIELD=1\n'
  printf '0 INDI\n1 - init_record\n1 + put_record\n1 NAME\n'
  for i in $(seq 140); do printf '2 - put_field FIELD=1;CONC=-\n'; done
} > in.def
printf '0 @I1@ INDI\n1 NAME a\n0 @I2@ INDI\n1 NAME b\n0 @I3@ INDI\n1 NAME c\n0 TRLR\n' > in.ged
