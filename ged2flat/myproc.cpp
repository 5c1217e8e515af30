#include "gedcom.h"

int main() { return 1; }
