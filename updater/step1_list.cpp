// Step 1: the update list and the size comparison.

#include "ui/tform1.h"

void Tform1::Button11Click() {}
