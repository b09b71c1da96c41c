// The operator menu's items and the page-command messages of the main window.
#include "uQuillon.h"

void TQuillonFrm::RegisterOperatorMessages() {}

void TQuillonFrm::Openfile1Click() {}
void TQuillonFrm::Print1Click() {}
void TQuillonFrm::PrintinPDF1Click() {}
void TQuillonFrm::Inczoom1Click() {}
void TQuillonFrm::Deczoom1Click() {}
void TQuillonFrm::Resetzoom1Click() {}
void TQuillonFrm::Preferences1Click() {}
void TQuillonFrm::Resolvehost1Click() {}
