printf 'I1,Ann /Lee/\n' > stdin
