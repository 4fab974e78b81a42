function expect(condition, varargin)
%EXPECT Raise 'test:failed' with the sprintf-style message unless CONDITION.
  if ~condition
    error('test:failed', varargin{:});
  end
end
