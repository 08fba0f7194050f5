#include "app/MainWindow.h"

void frmMain::cmdReadAdd_Click() {}
void frmMain::cmdChangeID_Click() {}
