// The moment methods of scale linking: closed formulas over the means and standard deviations of
// the common items' parameters on the two forms.
//
// Module state: none. Divisions by zero are left to floating point.
#ifndef QZ_NUMERIC_IRT_SCALING_MOMENTIRTSCALING_H
#define QZ_NUMERIC_IRT_SCALING_MOMENTIRTSCALING_H

// Mean/Mean: slope = meanANew / meanAOld, then intercept = meanBOld - slope * meanBNew.
void MeanMeanIRTScaling(double meanANew, double meanAOld, double meanBNew, double meanBOld,
                        double& slope, double& intercept);

// Mean/Sigma: slope = sdBOld / sdBNew, then intercept = meanBOld - slope * meanBNew.
void MeanSigmaIRTScaling(double meanBNew, double meanBOld, double sdBNew, double sdBOld,
                         double& slope, double& intercept);

#endif  // QZ_NUMERIC_IRT_SCALING_MOMENTIRTSCALING_H
