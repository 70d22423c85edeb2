// Placeholder loader until the real one is in place: every database reads as damaged.
#include "setup/state.h"

void LoadDatabase() { PublishLoadStatus(LoadDatabaseDamaged); }
