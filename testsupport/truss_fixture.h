#pragma once
// Test support: a small truss loaded straight into the model (header only; the
// tests and benchmarks that use it link the model).

#include <initializer_list>

#include "base/real.h"
#include "model/model.h"

struct NodeData {
  Real x, y, px, py;
};

// Positions 1 .. nodes.size() get the nodes, numbered by position; the rest of
// the model is zeroed.
inline void LoadTruss(std::initializer_list<NodeData> nodes, int hinge, int roller) {
  ResetModel();
  int i = 0;
  for (const NodeData& node : nodes) {
    ++i;
    NodeTable.NodeNumber[i] = i;
    NodeTable.X[i] = node.x;
    NodeTable.Y[i] = node.y;
    NodeTable.PX[i] = node.px;
    NodeTable.PY[i] = node.py;
  }
  NodeCount = i;
  HingeNode = hinge;
  RollerNode = roller;
}

// Reference examples with known results.
inline void LoadFiveNodeTruss() {
  LoadTruss({{0, 0, 0, 0}, {1.5L, 2, 3, -12}, {3, 0, 0, 0}, {4.5L, 2, 0, -12}, {6, 0, 0, 0}}, 1, 5);
}
inline void LoadThreeNodeTruss() { LoadTruss({{0, 0, 0, 0}, {2, 2, 0, -10}, {4, 0, 0, 0}}, 1, 3); }
// Roller at smaller X than the hinge; the last bar 2-3 is vertical.
inline void LoadVerticalLastBarTruss() { LoadTruss({{0, 0, 0, 0}, {3, 4, 5, -10}, {3, 0, 0, 0}}, 3, 1); }
inline void LoadTwoNodeTruss() { LoadTruss({{0, 0, 0, -4}, {5, 0, 3, 0}}, 1, 2); }

// A long strip of 3-4-5 triangles: bottom nodes at y = 0, top nodes at y = 4,
// panels 6 wide, three-decimal loads on the top chord; hinge at node 1,
// roller at the last node.
inline void LoadStrip(int nodeCount) {
  ResetModel();
  for (int i = 1; i <= nodeCount; ++i) {
    NodeTable.NodeNumber[i] = i;
    NodeTable.X[i] = 3 * static_cast<Real>(i - 1);
    NodeTable.Y[i] = (i % 2 == 0) ? 4 : 0;
    NodeTable.PX[i] = (i % 2 == 0) ? 0.125L : 0;
    NodeTable.PY[i] = (i % 2 == 0) ? -12.345L : 0;
  }
  NodeCount = nodeCount;
  HingeNode = 1;
  RollerNode = nodeCount;
}
