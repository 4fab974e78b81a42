function X = read_raw(name, dims)
%READ_RAW The array of dimensions DIMS in the raw file NAME (little-endian
%   doubles, column by column); the file must hold exactly that many.
  fid = fopen(name, 'r', 'ieee-le');
  expect(fid >= 0, 'cannot open %s', name);
  X = fread(fid, Inf, '*double');
  fclose(fid);
  expect(numel(X) == prod(dims), '%s holds %d doubles, not %d', name, numel(X), prod(dims));
  X = reshape(X, dims);
end
