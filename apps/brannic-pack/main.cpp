// brannic-pack: the content tools; see CommandSupport.h for how commands are assembled.
#include "CommandSupport.h"

int main(int argc, char** argv) {
    return brannic_pack::RunBrannicPack(argc, argv);
}
