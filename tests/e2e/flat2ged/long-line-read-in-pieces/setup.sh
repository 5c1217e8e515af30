{ printf 'P1,'; head -c 4996 /dev/zero | tr '\0' a; printf 'BC,tail\nP2,x\n'; } > long.txt
