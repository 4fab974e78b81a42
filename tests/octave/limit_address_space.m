function limit_address_space(mb)
%LIMIT_ADDRESS_SPACE The soft address-space limit of this process: its size
%   now plus MB megabytes, or none for MB = [] (prlimit, from util-linux).
  if isempty(mb)
    limit = 'unlimited';
  else
    status = fileread('/proc/self/status');
    kb = str2double(regexp(status, 'VmSize:\s+(\d+) kB', 'tokens'){1}{1});
    limit = sprintf('%d', (kb + mb * 1024) * 1024);
  end
  [st, out] = system(sprintf('prlimit --as=%s: --pid %d', limit, getpid()));
  expect(st == 0, 'prlimit failed: %s', out);
end
