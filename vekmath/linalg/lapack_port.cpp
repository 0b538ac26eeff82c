// The double-precision names of the kernel port, and the tuning-parameter query.
#include "vekmath/linalg/lapack_port.h"

#include <cctype>

#include "vekmath/linalg/lapack_port_impl.h"

namespace vp = vek_port;

VEK_PORT_ROUTINES(double, VEK_PORT_DOUBLE_NAME, VEK_PORT_DEFINITION)
double dsign(double a, double b) { return vp::sign(a, b); }

int ilaenv(int ispec, const char* name, const char* /*opts*/, int n1, int n2, int /*n3*/, int /*n4*/, int name_len,
           int /*opts_len*/) {
    switch (ispec) {
    case 4: return 6;
    case 5: return 2;
    case 6: return int(float(n1 < n2 ? n1 : n2) * 1.6f);
    case 7: return 1;
    case 8: return 50;
    case 1: case 2: case 3: break;
    default: return -1;
    }
    // Six characters of the name, cut or padded with blanks; upper-cased when it starts in lower case.
    char sub[6];
    for (int k = 0; k < 6; ++k) sub[k] = name && k < name_len && name[k] != '\0' ? name[k] : ' ';
    if (std::islower(static_cast<unsigned char>(sub[0])))
        for (char& c : sub) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (sub[0] != 'S' && sub[0] != 'D' && sub[0] != 'C' && sub[0] != 'Z') return 1;
    const bool ge_trf = sub[1] == 'G' && sub[2] == 'E' && sub[3] == 'T' && sub[4] == 'R' && sub[5] == 'F';
    if (ispec == 1) return ge_trf ? 64 : 1;
    if (ispec == 2) return 2;
    return 0;
}
