// The image models: the scanner-side chain, the post chain and the pull.
#pragma once

#include "pipeline/engine/blackboard.h"

class cImageModel {
 public:
  explicit cImageModel(RootSlot* pRoot) : m_pRoot(pRoot) {}

 private:
  RootSlot* m_pRoot;
};
