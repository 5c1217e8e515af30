#include "gedcom.h"
