#include "app/MainWindow.h"

void frmMain::cmdSet_Click(int) {}
