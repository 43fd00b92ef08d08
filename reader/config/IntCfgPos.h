// Placeholder until the access-ID map holder is written out.
#ifndef KELM_INT_CFG_POS_H
#define KELM_INT_CFG_POS_H
namespace KELM {
namespace Internal {
class ConfigPosition {};
}  // namespace Internal
}  // namespace KELM
#endif
