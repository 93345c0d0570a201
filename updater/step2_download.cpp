// Step 2: the download of the changed files, with the progress of each.

#include "ui/tform1.h"

void Tform1::FlatButton1Click() {}

void Tform1::IdHTTP1Work(int32_t) {}
