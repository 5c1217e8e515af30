# persons.txt holds older bytes, emptied once; link.txt is another name
# for it.
printf 'older text that is longer than the new output of the run\n' > persons.txt
ln -s persons.txt link.txt
