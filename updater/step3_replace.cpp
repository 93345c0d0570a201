// Step 3: the replacement of the staged executables and the restart of the product.

#include "ui/tform1.h"

void Tform1::Button3Click() {}
