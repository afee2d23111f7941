/*
 * Turns summary moments of two forms into a linear scale change, slope first because the intercept
 * uses it to carry meanBNew onto meanBOld.
 */
#include "Numeric/IRT_scaling/MomentIRTScaling.h"

void MeanMeanIRTScaling(double meanANew, double meanAOld, double meanBNew, double meanBOld,
                        double& slope, double& intercept) {
  slope = meanANew / meanAOld;
  intercept = meanBOld - slope * meanBNew;
}

void MeanSigmaIRTScaling(double meanBNew, double meanBOld, double sdBNew, double sdBOld,
                         double& slope, double& intercept) {
  slope = sdBOld / sdBNew;
  intercept = meanBOld - slope * meanBNew;
}
