{ printf '0 DEFINITION\n'; for i in $(seq 600); do printf '1 NOTE xxxxxxxx\n'; done; } > def.ged
