// The motion planners of an instance: steps toward a goal, straight or by a
// potential-field rule that turns away from obstacles, and whole paths built
// by repeating steps on trial; and the marking of the cells of a
// motion-planning grid (world/mp_grid.h) that an instance covers.
#pragma once
#include <cstdint>

class CInstance;
class CPath;

// object: -3 tests against every instance (check all) or the solid ones;
// any other value tests against that object or instance id.
bool Motion_IsFree(CInstance* instance, float x, float y, int32_t object, bool checkAll);
// One step of at most speed toward (x, y) when the target is free; true when
// the goal lies within this step (moved or not).
bool Motion_LinearStep(CInstance* instance, float x, float y, float speed, int32_t object, bool checkAll);
// Fills the path with the positions of linear steps of stepSize toward
// (x, y), the instance put back afterwards; true when the goal was reached.
bool Motion_LinearPath(CInstance* instance, CPath* path, float x, float y, float stepSize, int32_t object,
                       bool checkAll);
// Maximum rotation and rotation step (degrees), look-ahead (steps): each at
// least 1; and whether a blocked instance turns on the spot.
void Motion_PotentialSettings(float maxRotation, float rotationStep, float lookAhead, bool onTheSpot);
bool Motion_PotentialStep(CInstance* instance, float x, float y, float speed, int32_t object, bool checkAll);
// As Motion_LinearPath with potential steps; gives up once the path is
// longer than factor times the straight distance, or its length has not
// changed for more than 100 steps.
bool Motion_PotentialPath(CInstance* instance, CPath* path, float x, float y, float stepSize, float factor,
                          int32_t object, bool checkAll);
// Direction from (x1, y1) to (x2, y2) in degrees, 0 right and 90 up.
double Motion_PointDirection(double x1, double y1, double x2, double y2);
// The smaller angle between two directions, 0..180.
double Motion_AngleDifference(double a, double b);

// Forbids the grid's cells the instance's bounding box covers; with precise
// only those whose rectangle the instance really overlaps.
void MPGrid_AddInstances(int32_t id, CInstance* instance, bool precise);
