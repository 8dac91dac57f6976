// The application record. Start-up fills it field by field; a zeroed record owns nothing.
#include "shell/app.h"

AppState gApp;
