// Post-processing after a successful parse: quoted display names, and the To and Cc list
// texts built from the -TO/-CC entries paired with the -TONAME names.
#pragma once
void NormalizeNames();
