'use strict';
// The statistics the benchmarks report: quantiles by linear interpolation
// between the sorted samples.

function quantile(values, q) {
  const v = [...values].sort((a, b) => a - b);
  const at = (v.length - 1) * q;
  const lo = Math.floor(at);
  return v[lo] + (v[Math.min(lo + 1, v.length - 1)] - v[lo]) * (at - lo);
}
const median = (values) => quantile(values, 0.5);
// Half the interquartile range, relative to the median.
const spread = (values) => (quantile(values, 0.75) - quantile(values, 0.25)) / 2 / median(values);

module.exports = { quantile, median, spread };
