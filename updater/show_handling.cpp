// The show handling: which installation the updater serves, and its preparation.

#include "ui/tform1.h"

void Tform1::FormShow() { Timer3->SetEnabled(true); }
