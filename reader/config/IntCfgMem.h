// Placeholder until the configuration memory image is written out.
#ifndef KELM_INT_CFG_MEM_H
#define KELM_INT_CFG_MEM_H
namespace KELM {
namespace Internal {
class ConfigMemory {};
}  // namespace Internal
}  // namespace KELM
#endif
